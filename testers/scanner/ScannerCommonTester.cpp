// ScannerCommonTester: the scanner tester on the common Scanner control object.
#include "testers/scanner/ScannerTesterWindow.h"

std::unique_ptr<testers::Tester> testers::MakeTester() {
    return scanner::MakeScannerTester(scanner::Edition::Common);
}
