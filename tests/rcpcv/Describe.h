#pragma once
// Readable one-line forms of an image's events, for tables of expected results:
//   "0 on c1 60 100", "24 off c1 60", "0 cc c1 7 100", "0 prog c1 5", "0 bend c1 17 80", "0 press c1 51",
//   "0 poly c1 60 68", "0 sysex 41 10 42 12 40 00 7F 00 41 F7", "0 name Piano", "0 text Intro",
//   "0 tempo 500000", "0 time 4 2 24 8", "0 key -2 0". Channels count from 1.

#include <cstdio>
#include <string>
#include <vector>

#include "tests/rcpcv/SmfRead.h"

namespace rcptest {

inline std::string Describe(const SmfEventRead& e) {
    std::string s = std::to_string(e.tick) + " ";
    const int ch = (e.status & 0x0F) + 1;
    const std::string c = "c" + std::to_string(ch) + " ";
    auto n = [&](std::size_t i) { return std::to_string(e.data[i]); };
    switch (e.status & 0xF0) {
    case 0x80: return s + "off " + c + n(0);
    case 0x90: return s + (e.data[1] == 0 ? "off " + c + n(0) : "on " + c + n(0) + " " + n(1));
    case 0xA0: return s + "poly " + c + n(0) + " " + n(1);
    case 0xB0: return s + "cc " + c + n(0) + " " + n(1);
    case 0xC0: return s + "prog " + c + n(0);
    case 0xD0: return s + "press " + c + n(0);
    case 0xE0: return s + "bend " + c + n(0) + " " + n(1);
    default: break;
    }
    if (e.status == 0xF0) {
        s += "sysex";
        for (const auto b : e.data) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", b);
            s += hex;
        }
        return s;
    }
    const std::string text(e.data.begin(), e.data.end());
    switch (e.metaType) {
    case 0x01: return s + "text " + text;
    case 0x03: return s + "name " + text;
    case 0x51: return s + "tempo " + std::to_string((e.data[0] << 16) | (e.data[1] << 8) | e.data[2]);
    case 0x58: return s + "time " + n(0) + " " + n(1) + " " + n(2) + " " + n(3);
    case 0x59: return s + "key " + std::to_string(static_cast<signed char>(e.data[0])) + " " + n(1);
    default: return s + "meta " + std::to_string(e.metaType);
    }
}

inline std::vector<std::string> Describe(const std::vector<SmfEventRead>& events) {
    std::vector<std::string> out;
    out.reserve(events.size());
    for (const auto& e : events) out.push_back(Describe(e));
    return out;
}

}  // namespace rcptest
