#include "CommPorts.h"

#include <utility>

#include "ComNames.h"
#include "Cp1251.h"
#include "IntConv.h"
#include "ParityLetters.h"

namespace {

// Every text the port object shows.
namespace text {
constexpr char kPortPrefix[] = "Ошибка порта %s: %s";
constexpr char kCodeSuffix[] = ". Код ошибки ";
constexpr char kUnknownKind[] = "ComPort internal error 1";
constexpr char kPortNotSupported[] = "Порт %s не поддерживается";
constexpr char kParityNotSupported[] = "Символ %s не поддерживается в качестве указателя четности";
constexpr char kNotInstalled[] = "Порт не установлен в системе";
constexpr char kBusy[] = "Порт занят";
constexpr char kCannotSetLine[] = "Не удается задать параметры";
constexpr char kCannotSetTimeouts[] = "Не удается задать таймауты";
constexpr char kReadSmash[] = "Ошибка железа при приеме данных";
constexpr char kReadTimeout[] = "Ожидаемые данные не пришли";
constexpr char kReadUnknown[] = "Неизвестная ошибка при приеме данных";
constexpr char kWriteFailed[] = "Ошибка железа при отправке данных";
}  // namespace text

constexpr size_t kMaxPortNameLength = 255;
constexpr uint32_t kWriteTimeoutConstantMs = 2000;
constexpr uint32_t kDcbSize = sizeof(CommDcb);
constexpr uint32_t kPurgeAll =
    comm::PURGE_TXABORT | comm::PURGE_RXABORT | comm::PURGE_TXCLEAR | comm::PURGE_RXCLEAR;
constexpr uint32_t kLineErrors =
    comm::CE_RXOVER | comm::CE_OVERRUN | comm::CE_RXPARITY | comm::CE_FRAME | comm::CE_BREAK;
// fBinary, DTR and RTS enabled; DSR sensitivity and abort-on-error off. All other flags stay
// as the device reported them.
constexpr uint32_t kDcbFlagsSet = comm::DCB_BINARY |
                                  comm::DTR_CONTROL_ENABLE << comm::DCB_DTR_CONTROL_SHIFT |
                                  comm::RTS_CONTROL_ENABLE << comm::DCB_RTS_CONTROL_SHIFT;
constexpr uint32_t kDcbFlagsCleared = comm::DCB_DTR_CONTROL | comm::DCB_DSR_SENSITIVITY |
                                      comm::DCB_RTS_CONTROL | comm::DCB_ABORT_ON_ERROR;

// Puts the arguments in place of the "%s" placeholders in order; inserted text is not scanned
// again, and a pattern without arguments is taken as it is.
std::string Substitute(const std::string& pattern, const std::vector<std::string>& args) {
    if (args.empty())
        return pattern;
    std::string result;
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, 2, "%s") == 0 && next < args.size()) {
            result += args[next++];
            ++i;
        } else {
            result += pattern[i];
        }
    }
    return result;
}

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperAscii(std::string text) {
    for (char& c : text)
        c = UpperAscii(c);
    return text;
}

// The first characters of a UTF-8 text, never part of one.
std::string FirstCharacters(const std::string& text, size_t count) {
    size_t end = 0;
    for (size_t characters = 0; end < text.size() && characters < count; ++characters) {
        do {
            ++end;
        } while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
    }
    return text.substr(0, end);
}

static_assert(kParityLetters[comm::NOPARITY] == 'N' && kParityLetters[comm::ODDPARITY] == 'O' &&
              kParityLetters[comm::EVENPARITY] == 'E' && kParityLetters[comm::MARKPARITY] == 'M' &&
              kParityLetters[comm::SPACEPARITY] == 'S');

bool IsParityLetter(char letter) {
    return ParityIndex(letter) >= 0;
}

uint8_t ParityCode(char letter) {
    const int index = ParityIndex(letter);
    return index >= 0 ? static_cast<uint8_t>(index) : comm::NOPARITY;
}

// System texts end with a full stop and a line break; the message adds its own ending.
std::string TrimSystemText(std::string text) {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.' ||
                             text.back() == '\x7f')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

void RaisePortNotSupported(const std::string& portName) {
    RaisePortError(pekInvalidOp, portName, 0, text::kPortNotSupported, {portName});
}

void RaisePortError(TPortErrorKind kind, const std::string& portName, uint32_t lastError,
                    const std::string& message, const std::vector<std::string>& args) {
    const std::string full = Substitute(text::kPortPrefix, {portName, Substitute(message, args)});
    switch (kind) {
        case pekReadError:
            throw EReadError(full);
        case pekReadSmash:
            throw EReadSmash(full);
        case pekReadTimeout:
            throw EReadTimeout(full);
        case pekWriteError:
            throw EWriteError(full);
        case pekInvalidOp:
            throw EInvalidOp(full);
        case pekSystemError:
            throw ESystemError(full + text::kCodeSuffix + std::to_string(lastError));
    }
    throw EInvalidOp(text::kUnknownKind);
}

TCommPort::TCommPort(std::shared_ptr<CommDevice> device) : FDevice(std::move(device)) {}

TCommPort::~TCommPort() {
    Close();
}

void TCommPort::Open() {
    std::lock_guard lock(FLock);
    OpenLocked();
}

void TCommPort::Close() {
    std::lock_guard lock(FLock);
    CloseLocked();
}

bool TCommPort::IsOpen() const {
    std::lock_guard lock(FLock);
    return IsOpenLocked();
}

int32_t TCommPort::GetBaudRate() const {
    std::lock_guard lock(FLock);
    return FBaudRate;
}

void TCommPort::SetBaudRate(int32_t rate) {
    std::lock_guard lock(FLock);
    if (rate == FBaudRate)
        return;
    CloseLocked();
    FBaudRate = rate;
}

std::string TCommPort::GetPortName() const {
    std::lock_guard lock(FLock);
    return FPortName;
}

void TCommPort::SetPortName(const std::string& name) {
    std::lock_guard lock(FLock);
    const std::string upper = UpperAscii(FirstCharacters(name, kMaxPortNameLength));
    if (upper == FPortName)
        return;
    CloseLocked();
    if (!IsPortObjectName(upper))
        RaiseError(pekInvalidOp, text::kPortNotSupported, {upper});
    FPortName = upper;
}

char TCommPort::GetParity() const {
    std::lock_guard lock(FLock);
    return FParity;
}

void TCommPort::SetParity(char letter) {
    std::lock_guard lock(FLock);
    const char upper = UpperAscii(letter);
    if (upper == FParity)
        return;
    CloseLocked();
    if (!IsParityLetter(upper)) {
        // The letter is a byte of code page 1251, as the settings file holds it; the message
        // shows it as the character it is.
        RaiseError(pekInvalidOp, text::kParityNotSupported, {Cp1251ToUtf8(std::string(1, upper))});
    }
    FParity = upper;
}

int32_t TCommPort::GetDataBits() const {
    std::lock_guard lock(FLock);
    return FDataBits;
}

void TCommPort::SetDataBits(int32_t bits) {
    std::lock_guard lock(FLock);
    FDataBits = bits;
}

int32_t TCommPort::GetStopBits() const {
    std::lock_guard lock(FLock);
    return FStopBits;
}

void TCommPort::SetStopBits(int32_t code) {
    std::lock_guard lock(FLock);
    FStopBits = code >= 0 && code <= 2 ? code : 0;
}

void TCommPort::SetReadTimeout(uint32_t ms) {
    std::lock_guard lock(FLock);
    SetReadTimeoutLocked(ms);
}

void TCommPort::Purge() {
    std::lock_guard lock(FLock);
    FDevice->PurgeComm(FHandle, kPurgeAll);
}

void TCommPort::Read(void* buffer, int32_t count) {
    std::lock_guard lock(FLock);
    ReadLocked(buffer, count, nullptr);
}

void TCommPort::Read(void* buffer, int32_t count, bool& success) {
    std::lock_guard lock(FLock);
    ReadLocked(buffer, count, &success);
}

// The former read time-out is back on every path once the temporary one has been set.
template <class Transfer>
void TCommPort::WithReadTimeoutLocked(uint32_t timeoutMs, Transfer&& read) {
    const uint32_t former = FReadTimeout;
    SetReadTimeoutLocked(timeoutMs);
    try {
        read();
    } catch (...) {
        SetReadTimeoutLocked(former);
        throw;
    }
    SetReadTimeoutLocked(former);
}

bool TCommPort::ReadWithTimeout(void* buffer, int32_t count, uint32_t timeoutMs, bool quiet) {
    std::lock_guard lock(FLock);
    bool success = true;
    WithReadTimeoutLocked(timeoutMs,
                          [&] { ReadLocked(buffer, count, quiet ? &success : nullptr); });
    return success;
}

int32_t TCommPort::ReadArrived(void* buffer, int32_t count, uint32_t timeoutMs) {
    std::lock_guard lock(FLock);
    bool success = true;
    uint32_t read = 0;
    WithReadTimeoutLocked(timeoutMs, [&] { read = ReadLocked(buffer, count, &success); });
    return static_cast<int32_t>(read);
}

void TCommPort::Write(const void* buffer, int32_t count) {
    const uint32_t size = count > 0 ? static_cast<uint32_t>(count) : 0;
    std::lock_guard lock(FLock);
    OpenLocked();
    uint32_t written = 0;
    FDevice->WriteFile(FHandle, buffer, size, written);
    if (written < size || !LeftInTime()) {
        UpdateErrorState();
        CloseIfHungUp();
        RaiseError(pekWriteError, text::kWriteFailed);
    }
}

// Bytes that could not leave within the write time-out (flow control holding the line) are a
// failed write too, and were thrown away rather than sent later unannounced. A wait that fails
// otherwise cannot say whether the bytes left (the line hung up meanwhile, the driver refused the
// ask): the send is not known to have happened, and must not be recorded as sent.
bool TCommPort::LeftInTime() {
    return FDevice->FlushFileBuffers(FHandle);
}

int32_t TCommPort::BytesWaiting() {
    std::lock_guard lock(FLock);
    if (!IsOpenLocked())
        return 0;
    return static_cast<int32_t>(FDevice->BytesWaiting(FHandle));
}

uint32_t TCommPort::ReadTimeout() const {
    std::lock_guard lock(FLock);
    return FReadTimeout;
}

uint32_t TCommPort::LastError() const {
    std::lock_guard lock(FLock);
    return FLastError;
}

uint32_t TCommPort::CommErrors() const {
    std::lock_guard lock(FLock);
    return FCommErrors;
}

void TCommPort::OpenLocked() {
    if (IsOpenLocked())
        return;
    FHandle = FDevice->CreateFile("\\\\.\\" + FPortName);
    if (!IsOpenLocked()) {
        FLastError = FDevice->GetLastError();
        switch (FLastError) {
            case comm::ERROR_FILE_NOT_FOUND:
                RaiseError(pekSystemError, text::kNotInstalled);
            case comm::ERROR_ACCESS_DENIED:
                RaiseError(pekSystemError, text::kBusy);
            default:
                RaiseError(pekSystemError, TrimSystemText(FDevice->FormatMessage(FLastError)));
        }
    }
    ApplyLineSettings();
    ApplyTimeouts();
    FDevice->ClearCommError(FHandle, FCommErrors, FComStat);
    FDevice->ClearCommBreak(FHandle);
    FDevice->PurgeComm(FHandle, kPurgeAll);
}

void TCommPort::CloseLocked() {
    if (!IsOpenLocked())
        return;
    FDevice->CloseHandle(FHandle);
    FHandle = comm::INVALID_HANDLE_VALUE;
}

bool TCommPort::IsOpenLocked() const {
    return FHandle != comm::INVALID_HANDLE_VALUE;
}

void TCommPort::SetReadTimeoutLocked(uint32_t ms) {
    if (ms == FReadTimeout)
        return;
    FReadTimeout = ms;
    if (IsOpenLocked())
        ApplyTimeouts();
}

uint32_t TCommPort::ReadLocked(void* buffer, int32_t count, bool* success) {
    OpenLocked();
    if (success)
        *success = true;
    if (count <= 0)
        return 0;
    const uint32_t wanted = static_cast<uint32_t>(count);
    uint32_t read = 0;
    FDevice->ReadFile(FHandle, buffer, wanted, read);
    if (read == wanted)
        return read;
    FLastError = FDevice->GetLastError();
    UpdateErrorState();
    CloseIfHungUp();
    if (success) {
        *success = false;
        return read;
    }
    if (FCommErrors & kLineErrors)
        RaiseError(pekReadSmash, text::kReadSmash);
    if (FLastError == comm::ERROR_COUNTER_TIMEOUT || FLastError == comm::ERROR_TIMEOUT) {
        RaiseError(pekReadTimeout, text::kReadTimeout);
    }
    RaiseError(pekReadError, text::kReadUnknown);
}

// A line that hung up stays dead on this handle; closing lets the next transfer open the
// device again, so the line comes back by itself once the adapter is plugged in again.
void TCommPort::CloseIfHungUp() {
    if (FDevice->HungUp(FHandle))
        CloseLocked();
}

void TCommPort::ApplyLineSettings() {
    CommDcb dcb;
    FDevice->GetCommState(FHandle, dcb);
    dcb.DCBlength = kDcbSize;
    dcb.BaudRate = static_cast<uint32_t>(FBaudRate);
    dcb.Flags = (dcb.Flags & ~kDcbFlagsCleared) | kDcbFlagsSet;
    dcb.ByteSize = static_cast<uint8_t>(FDataBits);
    dcb.Parity = ParityCode(FParity);
    dcb.StopBits = static_cast<uint8_t>(FStopBits);
    dcb.XonChar = dcb.XoffChar = dcb.ErrorChar = dcb.EofChar = dcb.EvtChar = 0;
    dcb.wReserved1 = 0;
    if (!FDevice->SetCommState(FHandle, dcb)) {
        FLastError = FDevice->GetLastError();
        RaiseError(pekSystemError, text::kCannotSetLine);
    }
}

void TCommPort::ApplyTimeouts() {
    // Two character times per byte asked for; a rate of 0 or below has no character time and
    // is treated like any rate above 10000 bit/s.
    const uint32_t charTime = FBaudRate > 0 ? static_cast<uint32_t>(10000 / FBaudRate) : 0;
    CommTimeouts timeouts;
    timeouts.ReadTotalTimeoutMultiplier = 2 * (charTime == 0 ? 1 : charTime);
    timeouts.ReadTotalTimeoutConstant = FReadTimeout;
    // A write has the time its bytes take at the line rate twice over, and two seconds more:
    // equipment that holds the line through hardware flow control must not hang the window.
    timeouts.WriteTotalTimeoutMultiplier = timeouts.ReadTotalTimeoutMultiplier;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutConstantMs;
    if (!FDevice->SetCommTimeouts(FHandle, timeouts)) {
        FLastError = FDevice->GetLastError();
        RaiseError(pekSystemError, text::kCannotSetTimeouts);
    }
}

void TCommPort::UpdateErrorState() {
    FLastError = FDevice->GetLastError();
    FDevice->ClearCommError(FHandle, FCommErrors, FComStat);
}

void TCommPort::RaiseError(TPortErrorKind kind, const std::string& message,
                           const std::vector<std::string>& args) const {
    RaisePortError(kind, FPortName, FLastError, message, args);
}
