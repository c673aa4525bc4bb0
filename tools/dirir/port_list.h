// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The serial ports a machine has, found as pyserial's list_ports finds them:
// from sysfs alone (/sys/class/tty), never by opening a device. A tty with
// no device behind it, or only a platform placeholder (the legacy ttyS
// nodes every kernel makes), is left out.
#pragma once

#include <string>
#include <vector>

namespace dirir::tool {

struct SerialPortInfo {
    std::string name;                   // "ttyUSB0"
    std::string device;                 // "/dev/ttyUSB0"
    std::string driver;                 // "ftdi_sio", "cdc_acm", "serial"
    std::string subsystem;              // "usb-serial", "usb", "pnp", "pci"
    std::string description;            // the USB product, or the name
    std::string hardwareId;             // "USB VID:PID=0403:6001 SER=A1 LOCATION=1-1.2", "PNP0501"
    int vendorId = -1, productId = -1;  // USB only
    std::string manufacturer, product, serialNumber, location, interface;
};

// The ports under sysfs (normally "/sys"), in natural order of their names.
std::vector<SerialPortInfo> ListSerialPorts(const std::string& sysfs);

}  // namespace dirir::tool
