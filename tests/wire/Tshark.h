// tshark with the board protocol's dissector (tools/ostrel-dissector.lua), for the tests that
// read captures the way a field engineer does: one row per frame, the asked fields separated
// by tabs (a field that occurs several times in a frame: its values joined with commas).
#pragma once

#include <string>
#include <vector>

namespace wiretest {

// The tshark on the PATH; empty when there is none (the tests then skip with a message;
// tools/bootstrap.sh installs it).
std::string FindTshark();

// Rows of `-T fields` for every frame of the capture passing `filter` (empty: all). Lua
// errors and warnings tshark prints land in *errors.
std::vector<std::vector<std::string>> TsharkFields(const std::string& tshark,
                                                   const std::string& capture,
                                                   const std::vector<std::string>& fields,
                                                   const std::string& filter, std::string* errors);

// "1,2,-3" or "0x00000c35" or "[1 2 -3]" as numbers.
std::vector<double> Numbers(const std::string& text);

// The value of " name=" in a record line ("" when absent); a [list] whole.
std::string RecordField(const std::string& line, const std::string& name);

}  // namespace wiretest
