// ScannerTester: the scanner tester on the family's own Scanner control object (Claim, Release).
#include "testers/scanner/ScannerTesterWindow.h"

std::unique_ptr<testers::Tester> testers::MakeTester() {
    return scanner::MakeScannerTester(scanner::Edition::Family);
}
