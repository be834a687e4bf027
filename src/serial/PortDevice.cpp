/*
 * Turns the known facts about a device into labelled lines in a fixed order; a fact whose text
 * comes out empty gets no line, so no facts give an empty result.
 */
#include "PortDevice.h"

#include <vector>

namespace {

std::string FileText(const PortDevice& device) {
    std::string text = device.path;
    if (!device.node.empty())
        text += " → " + device.node;
    if (device.missing)
        text += " (не найдено)";
    return text;
}

// "FT232R USB UART", "VID 0403, PID 6001", or both: "FT232R USB UART (VID 0403, PID 6001)".
std::string UsbText(const PortDevice& device) {
    std::string ids;
    if (!device.usbVendorId.empty())
        ids = "VID " + device.usbVendorId + ", PID " + device.usbProductId;
    // At least one side is empty here, so joining them gives whichever is known, without brackets.
    if (device.usbProduct.empty() || ids.empty())
        return device.usbProduct + ids;
    return device.usbProduct + " (" + ids + ")";
}

}  // namespace

std::string PortDeviceText(const PortDevice& device) {
    std::vector<std::string> lines;
    const auto add = [&lines](const char* label, const std::string& value) {
        if (!value.empty())
            lines.push_back(label + value);
    };
    // With no path, FileText could still return the missing mark alone, and add would keep it.
    add("Устройство: ", device.path.empty() ? std::string() : FileText(device));
    add("Устройство: ", device.name);
    add("Изготовитель: ", device.manufacturer);
    add("Адаптер USB: ", UsbText(device));
    add("Серийный номер: ", device.usbSerial);
    // When the path is itself the by-id link, the first line already shows it.
    if (device.byIdLink != device.path)
        add("Постоянное имя: ", device.byIdLink);
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}
