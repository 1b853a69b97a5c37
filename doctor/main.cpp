// rfid-doctor: the doctor's checks on their own, beside the program and its
// reader library, for trying them where rfidctl is not built.
#include "doctor.h"

#include <cstring>
#include <iostream>

int main(int argc, char *argv[]) {
    rfid::doctor::DoctorOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) {
            options.json = true;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::cout << "usage: rfid-doctor [--json]\n";
            return 0;
        } else {
            std::cerr << "rfid-doctor: unknown option " << argv[i]
                      << "\nusage: rfid-doctor [--json]\n";
            return 2;
        }
    }
    return rfid::doctor::runDoctor(options, std::cout);
}
