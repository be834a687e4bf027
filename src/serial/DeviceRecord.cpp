/*
 * Turns the stored strings of one device record into the fields of a port description. Ids are cut
 * into views of the caller's text and searched for a vendor and product pair; only when a pair is
 * found is a serial number looked for. Display texts take a separate path that resolves indirect
 * strings. Nothing is kept between calls, and an id that does not match leaves its fields empty.
 */
#include "DeviceRecord.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "ComNames.h"

namespace {

// Empty fields are kept and even an empty text gives one part, so PartsOf can use parts[0]
// unchecked. The views point into the text passed in, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t end = text.find_first_of(separators, start);
        // After the last separator end is npos, and substr cuts the oversized length down to the
        // rest of the text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    std::ranges::transform(upper, upper.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

// The four hex digits after "VID_" (or another prefix) in one field of a device id.
std::optional<std::string> IdField(std::string_view field, std::string_view prefix) {
    // The min keeps substr from throwing when the field is shorter than the prefix, as "MI" is for
    // "VID_".
    const std::string_view digits = field.substr(std::min(prefix.size(), field.size()));
    if (!EqualsIgnoringCase(field.substr(0, prefix.size()), prefix) || digits.size() != 4 ||
        !std::ranges::all_of(digits, [](unsigned char c) { return std::isxdigit(c); })) {
        return std::nullopt;
    }
    return Upper(digits);
}

// The parts of an id: bus, device ("VID_0403&PID_6001"), instance; missing ones are empty.
struct IdParts {
    std::string_view bus;
    std::vector<std::string_view> deviceFields;
    std::string_view instance;
};

IdParts PartsOf(std::string_view id) {
    const auto parts = Split(id, "\\");
    IdParts result;
    result.bus = parts[0];
    if (parts.size() > 1)
        result.deviceFields = Split(parts[1], "&+");
    if (parts.size() > 2)
        result.instance = parts[2];
    return result;
}

// Windows makes up an instance id, with '&' in it, for a device that reports no serial number.
bool IsSerialNumber(std::string_view text) {
    return !text.empty() && text.find('&') == std::string_view::npos;
}

std::string SerialOf(const IdParts& id) {
    if (EqualsIgnoringCase(id.bus, "USB"))
        return IsSerialNumber(id.instance) ? std::string(id.instance) : std::string();
    // FTDI's bus driver names the port by the chip's serial number and its channel letter.
    if (EqualsIgnoringCase(id.bus, "FTDIBUS") && id.deviceFields.size() == 3) {
        // The third field "A50285BIA" gives "A50285BI"; a field of one character would leave no
        // serial number and is passed over.
        const std::string_view field = id.deviceFields[2];
        if (field.size() > 1 && IsSerialNumber(field))
            return std::string(field.substr(0, field.size() - 1));
    }
    return {};
}

bool ReadIds(const IdParts& id, UsbIds& ids) {
    std::optional<std::string> vendor;
    std::optional<std::string> product;
    for (const std::string_view field : id.deviceFields) {
        if (!vendor)
            vendor = IdField(field, "VID_");
        if (!product)
            product = IdField(field, "PID_");
    }
    // Nothing is written to ids unless both were found, so a failed try on the instance id cannot
    // mix with the hardware id's values.
    if (!vendor || !product)
        return false;
    ids.vendorId = *vendor;
    ids.productId = *product;
    return true;
}

}  // namespace

UsbIds UsbIdsOf(std::string_view instanceId, std::string_view hardwareId) {
    UsbIds ids;
    const IdParts instance = PartsOf(instanceId);
    if (ReadIds(instance, ids) || ReadIds(PartsOf(hardwareId), ids))
        ids.serial = SerialOf(instance);
    return ids;
}

std::string ShownText(std::string_view stored) {
    if (!stored.starts_with('@'))
        return std::string(stored);
    const size_t separator = stored.find(';');
    return separator == std::string_view::npos ? std::string()
                                               : std::string(stored.substr(separator + 1));
}

PortDevice PortDeviceOf(const DeviceRecord& record) {
    PortDevice device;
    device.name = ShownText(record.friendlyName);
    // An indirect friendly name without a ';' comes back empty too, and so also falls back to the
    // description.
    if (device.name.empty())
        device.name = ShownText(record.description);
    device.manufacturer = ShownText(record.manufacturer);
    const UsbIds ids = UsbIdsOf(record.instanceId, record.hardwareId);
    device.usbVendorId = ids.vendorId;
    device.usbProductId = ids.productId;
    device.usbSerial = ids.serial;
    return device;
}
