// The example mill's host side (as examples/demo.kscript sets it up), connected and armed, as the
// first lines of a host script: X, Y, Z at 1000 counts per mm, 50000 counts/s, 500000 counts/s^2;
// Y's slave (motor 3) at 2000 counts per mm, 100000 counts/s, 1000000 counts/s^2.
#pragma once

namespace gcodetest {

inline constexpr const char* kArmedMill =
    "axis 0 1 motors 1 3\n"
    "axis 0 1 enable\n"
    "motor 0 3 enable\n"
    "motor 0 3 scale 2000 100000 1000000\n"
    "init 0\n"
    "start 0\n"
    "wait 15000 calls koAxisDerefAll >= 1\n"
    "enable 0\n"
    "wait 3000 error 0 == \"\"\n"
    "sleep 1000\n";

}  // namespace gcodetest
