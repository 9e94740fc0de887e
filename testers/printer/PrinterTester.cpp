// PrinterTester: the printer tester on the system's own printer control object, PrinterControl.
#include "testers/printer/PrinterTesterWindow.h"

std::unique_ptr<testers::Tester> testers::MakeTester() {
    return printer::MakePrinterTester(printer::FamilyPrinterEdition());
}
