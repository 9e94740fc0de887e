// PrinterCommonTester: the printer tester on the common POSPrinter control object.
#include "testers/printer/PrinterTesterWindow.h"

std::unique_ptr<testers::Tester> testers::MakeTester() {
    return printer::MakePrinterTester(printer::CommonPrinterEdition());
}
