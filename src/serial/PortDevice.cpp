#include "PortDevice.h"

std::string PortDeviceText(const PortDevice& device) {
    if (device.path.empty())
        return {};
    std::string text = "Устройство: " + device.path;
    if (!device.node.empty())
        text += " → " + device.node;
    if (device.missing)
        text += " (не найдено)";
    if (!device.usbProduct.empty())
        text += "\nАдаптер USB: " + device.usbProduct;
    if (!device.usbSerial.empty())
        text += "\nСерийный номер: " + device.usbSerial;
    if (!device.byIdLink.empty() && device.byIdLink != device.path)
        text += "\nПостоянное имя: " + device.byIdLink;
    return text;
}
