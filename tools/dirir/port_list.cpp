// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "port_list.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace dirir::tool {
namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute, or "".
std::string Attribute(const fs::path& dir, const char* name) {
    // A missing attribute needs no check: the stream fails to open, getline reads nothing and the
    // result is "".
    std::ifstream in(dir / name);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}

// The name a sysfs link points at ("usb-serial" for .../bus/usb-serial), or "".
std::string LinkName(const fs::path& link) {
    std::error_code ec;
    // With the error code, a missing link gives "" instead of an exception.
    const fs::path target = fs::canonical(link, ec);
    return ec ? "" : target.filename().string();
}

// "ttyUSB10" after "ttyUSB9": the name's letters, then its number.
bool NaturalOrder(const SerialPortInfo& a, const SerialPortInfo& b) {
    auto split = [](const std::string& n) {
        std::size_t digits = n.size();
        while (digits > 0 && n[digits - 1] >= '0' && n[digits - 1] <= '9') --digits;
        // "ttyUSB10" splits into "ttyUSB" and 10, "ttyUSB9" into "ttyUSB" and 9, so 9 comes first
        // where plain text order would put 10 first. A name with no number gets -1 and sorts ahead
        // of the same letters with 0.
        const long number = digits < n.size() ? std::stol(n.substr(digits)) : -1;
        return std::make_pair(n.substr(0, digits), number);
    };
    return split(a.name) < split(b.name);
}

// Takes the USB interface's directory, such as "1-1.2:1.0". The ids and strings belong to the
// whole device, one level up; only the interface name is read from the directory itself.
void ReadUsb(SerialPortInfo& p, const fs::path& interfaceDir) {
    const fs::path deviceDir = interfaceDir.parent_path();
    const std::string vendor = Attribute(deviceDir, "idVendor");
    const std::string product = Attribute(deviceDir, "idProduct");
    // The files hold hex digits without a prefix: "0403" is 1027. With no file the id stays -1.
    if (!vendor.empty()) p.vendorId = int(std::stol(vendor, nullptr, 16));
    if (!product.empty()) p.productId = int(std::stol(product, nullptr, 16));
    p.manufacturer = Attribute(deviceDir, "manufacturer");
    p.product = Attribute(deviceDir, "product");
    p.serialNumber = Attribute(deviceDir, "serial");
    p.interface = Attribute(interfaceDir, "interface");
    p.location = interfaceDir.filename().string();  // "1-1.2:1.0": bus-ports:config.interface
    // Product "Dual" with interface "Port A" gives "Dual - Port A"; equal texts are said once, and
    // without a product the tty name stands in.
    p.description = !p.product.empty() && !p.interface.empty() && p.interface != p.product
                        ? p.product + " - " + p.interface
                    : !p.product.empty() ? p.product
                                         : p.name;
    char id[32];
    // The mask cuts a missing id's -1 down to four digits, FFFF.
    std::snprintf(id, sizeof id, "USB VID:PID=%04X:%04X", p.vendorId & 0xFFFF,
                  p.productId & 0xFFFF);
    p.hardwareId = id;
    if (!p.serialNumber.empty()) p.hardwareId += " SER=" + p.serialNumber;
    p.hardwareId += " LOCATION=" + p.location;
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts(const std::string& sysfs) {
    std::vector<SerialPortInfo> ports;
    std::error_code ec;
    // If the directory cannot be opened, ec takes the error, the loop has no entries and the
    // caller gets an empty list.
    for (const auto& entry : fs::directory_iterator(fs::path(sysfs) / "class" / "tty", ec)) {
        SerialPortInfo p;
        p.name = entry.path().filename().string();
        p.device = "/dev/" + p.name;
        fs::path device = fs::canonical(entry.path() / "device", ec);
        if (ec) continue;  // a virtual terminal, a pty, a node with no hardware
        p.subsystem = LinkName(device / "subsystem");
        // Newer kernels put port devices (serial-base) between the tty and
        // the hardware.
        while (p.subsystem == "serial-base" && device.has_parent_path()) {
            // subsystem has to be read again after each step up, as the loop tests it and the
            // branches below choose by it.
            device = device.parent_path();
            p.subsystem = LinkName(device / "subsystem");
        }
        if (p.subsystem.empty() || p.subsystem == "platform") continue;  // a placeholder
        // Read after the climb, so it names the hardware's driver and not that of a port node in
        // between.
        p.driver = LinkName(device / "driver");
        p.description = p.name;
        if (p.subsystem == "usb-serial") {
            // A usb-serial device is the port's own node beneath the interface, hence the parent;
            // for "usb" the device is already the interface.
            ReadUsb(p, device.parent_path());
        } else if (p.subsystem == "usb") {
            ReadUsb(p, device);
        } else if (p.subsystem == "pnp") {
            p.hardwareId = Attribute(device, "id");
        } else if (p.subsystem == "pci") {
            const std::string vendor = Attribute(device, "vendor"),
                              product = Attribute(device, "device");
            // "0x1a2b" becomes "1a2b". With no 'x', npos + 1 wraps to 0 and the whole text is
            // kept.
            if (!vendor.empty() && !product.empty())
                p.hardwareId = "PCI VID:PID=" + vendor.substr(vendor.rfind('x') + 1) + ":" +
                               product.substr(product.rfind('x') + 1);
        }
        ports.push_back(p);
    }
    std::sort(ports.begin(), ports.end(), NaturalOrder);
    return ports;
}

}  // namespace dirir::tool
