/*
 * Checks the pure conversions behind the Windows serial line without opening a port. A CommDcb
 * goes through ToWin32Dcb into the system's DCB, is inspected there by field name, and returns
 * through FromWin32Dcb, so an error that cancels out over the round trip still shows. The
 * remaining tests feed fixed error codes and code page bytes to their helpers. No state is shared,
 * so the tests run in any order.
 */
#include <cstring>
#include <tuple>

#include <gtest/gtest.h>

#include "Win32Line.h"

namespace {

// Each flag of our word must land in its own bit field of the system's DCB and come back.
TEST(Win32Dcb, EveryFlagHasItsOwnBitField) {
    // Two-bit fields are compared by value, since a plain non-zero test would not tell 1 from 2 or
    // 3: 0x3000 shifted down by 12 gives fRtsControl 3. fDummy2 starts at bit 15, so bit 31 of the
    // word is its bit 16, 0x10000.
    const std::tuple<const char*, uint32_t, DWORD (*)(const DCB&)> rows[] = {
        {"fBinary", 0x0001, [](const DCB& d) -> DWORD { return d.fBinary; }},
        {"fParity", 0x0002, [](const DCB& d) -> DWORD { return d.fParity; }},
        {"fOutxCtsFlow", 0x0004, [](const DCB& d) -> DWORD { return d.fOutxCtsFlow; }},
        {"fOutxDsrFlow", 0x0008, [](const DCB& d) -> DWORD { return d.fOutxDsrFlow; }},
        {"fDtrControl 1", 0x0010, [](const DCB& d) -> DWORD { return d.fDtrControl == 1; }},
        {"fDtrControl 2", 0x0020, [](const DCB& d) -> DWORD { return d.fDtrControl == 2; }},
        {"fDsrSensitivity", 0x0040, [](const DCB& d) -> DWORD { return d.fDsrSensitivity; }},
        {"fTXContinueOnXoff", 0x0080, [](const DCB& d) -> DWORD { return d.fTXContinueOnXoff; }},
        {"fOutX", 0x0100, [](const DCB& d) -> DWORD { return d.fOutX; }},
        {"fInX", 0x0200, [](const DCB& d) -> DWORD { return d.fInX; }},
        {"fErrorChar", 0x0400, [](const DCB& d) -> DWORD { return d.fErrorChar; }},
        {"fNull", 0x0800, [](const DCB& d) -> DWORD { return d.fNull; }},
        {"fRtsControl 1", 0x1000, [](const DCB& d) -> DWORD { return d.fRtsControl == 1; }},
        {"fRtsControl 3", 0x3000, [](const DCB& d) -> DWORD { return d.fRtsControl == 3; }},
        {"fAbortOnError", 0x4000, [](const DCB& d) -> DWORD { return d.fAbortOnError; }},
        {"fDummy2", 0x80000000, [](const DCB& d) -> DWORD { return d.fDummy2 == 0x10000; }},
    };
    for (const auto& [name, flags, isSet] : rows) {
        SCOPED_TRACE(name);
        CommDcb ours;
        ours.Flags = flags;
        const DCB system = ToWin32Dcb(ours);
        EXPECT_TRUE(isSet(system));
        // No other bit of the word was touched.
        EXPECT_EQ(FromWin32Dcb(system).Flags, flags);
        // With default settings the same check must fail, which rules out a field that is set
        // whatever the flags.
        EXPECT_FALSE(isSet(ToWin32Dcb(CommDcb{})));
    }
}

TEST(Win32Dcb, FieldsPassBothWays) {
    CommDcb ours;
    // This equals sizeof(DCB), so the length survives the byte comparison at the end.
    ours.DCBlength = 28;
    ours.BaudRate = 14400;
    ours.Flags = 0x1011;
    ours.wReserved = 1;
    ours.XonLim = 2048;
    ours.XoffLim = 512;
    ours.ByteSize = 7;
    ours.Parity = 2;
    // StopBits is a code, not a count: 0 means one stop bit, 1 one and a half, 2 two.
    ours.StopBits = 2;
    ours.XonChar = 0x11;
    ours.XoffChar = 0x13;
    ours.ErrorChar = '?';
    ours.EofChar = 0x1A;
    ours.EvtChar = '\n';
    ours.wReserved1 = 3;
    const DCB system = ToWin32Dcb(ours);
    EXPECT_EQ(system.DCBlength, sizeof(DCB));
    EXPECT_EQ(system.BaudRate, 14400u);
    EXPECT_EQ(system.XonLim, 2048);
    EXPECT_EQ(system.ByteSize, 7);
    EXPECT_EQ(system.Parity, EVENPARITY);
    EXPECT_EQ(system.StopBits, TWOSTOPBITS);
    EXPECT_EQ(system.EofChar, 0x1A);
    const CommDcb back = FromWin32Dcb(system);
    // Comparing whole objects also covers the fields not checked singly above, such as XoffLim and
    // EvtChar.
    EXPECT_EQ(std::memcmp(&back, &ours, sizeof ours), 0);
}

TEST(Win32Line, ErrorsOfAGoneDeviceAreHangUps) {
    for (const DWORD code :
         {ERROR_ACCESS_DENIED, ERROR_NOT_READY, ERROR_BAD_COMMAND, ERROR_GEN_FAILURE,
          ERROR_OPERATION_ABORTED, ERROR_DEVICE_NOT_CONNECTED, ERROR_DEVICE_REMOVED}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(IsHangUpError(code));
    }
    // Timeouts, bad arguments and a missing file must not pass for a lost device.
    for (const DWORD code : {ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_INVALID_HANDLE,
                             ERROR_INVALID_PARAMETER, ERROR_COUNTER_TIMEOUT, ERROR_TIMEOUT}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(IsHangUpError(code));
    }
}

TEST(Win32Line, CodePageTextBecomesUtf8) {
    // Each byte is one Cyrillic letter in 1251 but two bytes in UTF-8: CF becomes D0 9F.
    EXPECT_EQ(CodePageToUtf8("\xCF\xEE\xF0\xF2 \xE7\xE0\xED\xFF\xF2", 1251), "Порт занят");
    EXPECT_EQ(CodePageToUtf8("Access is denied.\r\n", 1252), "Access is denied.\r\n");
    EXPECT_EQ(CodePageToUtf8("", 1251), "");
}

}  // namespace
