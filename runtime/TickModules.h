// The modules of the update cycle and the few things each does, in the tick's one order.
//
// Every function of the board that the tick serves (homing, the MPGs, the motion stream, the
// windows' test moves, the spindle, torch height control, probing, the digital I/O and the
// register values) is one row of the table: what it does in the tick before the output packet
// is built (step), what it puts into the packet (intoPacket), and what it undoes after a disarm
// (afterDisarm). The tick and the disarm walk the table instead of naming each module, so the
// order is stated once, here, and a new machine cycle is one new row.
//
// The order of the rows is the tick's: the position re-sync countdown, homing's supervision,
// the MPG counts, the motor-stop acknowledgements; then, into the packet the tick has started,
// the control inputs (a window's test routing and its request for the configured inputs,
// homing's, the spindle motor's, torch height control's Z), the inputs to the host, the
// output word, the register values and the spindle analog value. The motion stream itself adds
// its vectors and sends the packet last (step 15), outside the table.
//
// Threads: step and intoPacket run on the instance's timer thread in the tick; afterDisarm on
// the thread that disarms (a host thread, the stopping thread), after the abort and the cleared
// packet of the disarm.
#pragma once

class ControllerInstance;

struct TickModule {
    const char* name;
    void (*step)(ControllerInstance&);
    void (*intoPacket)(ControllerInstance&);
    void (*afterDisarm)(ControllerInstance&);
};

// Steps 8 to 11 of the tick: every module's step, in order. Timer thread.
void RunTickSteps(ControllerInstance& instance);
// Steps 12 to 14 after the packet's header and the control inputs' reset: every module's part
// of the output packet, in order. Timer thread.
void RunPacketSteps(ControllerInstance& instance);
// The modules' clean-up after a disarm, in order. The disarming thread.
void RunDisarmSteps(ControllerInstance& instance);
