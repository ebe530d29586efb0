// A dotted IPv4 text as the number the link layer takes (network order), for tests: a text that
// does not parse is a test failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/UdpSocket.h"

namespace testsupport {

inline uint32_t Ip(const std::string& text) {
    uint32_t address = 0;
    EXPECT_TRUE(platform::ParseIPv4(text.c_str(), &address)) << text;
    return address;
}

}  // namespace testsupport
