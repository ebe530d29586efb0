// The instance's motion streaming operations: the instance's MotionStreamer with the host's
// planner, the debug console, the host log and the StreamLink as its target.
//
// Timer thread (steps 11 and 15 of the tick). No allocation.
#pragma once

#include "link/Packets.h"

class ControllerInstance;

// Step 15: keeps the board's buffer filled and sends the output packet; nothing is sent in a
// tick without a status report.
void StreamMotion(ControllerInstance& instance);
// One planner cycle; true when a vector was produced.
bool NextVector(ControllerInstance& instance, ostrel::MotionVector& out, int& moveId);
// Step 11: the planner's motor-stop reports acknowledged to the host.
void SetStill(ControllerInstance& instance);
