#include "control/standin/StandInControl.h"

#include <iterator>
#include <vector>

namespace standin {

StandInControl::StandInControl(const StandInClass& kind)
    : ControlObject(kind.description), engine_(kind.table(), *this), creation_(engine_.Create()) {}

StandInControl::~StandInControl() {
    // Closes an opened control while it can still fire the events its service object's Close sends.
    engine_.Shutdown();
}

HRESULT StandInControl::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* argError) {
    return engine_.Invoke(id, flags, params, result, exception, argError);
}

void StandInControl::FireControlEvent(DISPID dispid, DISPPARAMS& params) {
    // DISPPARAMS holds the arguments last first; the connection point takes them first to last.
    const std::vector<VARIANT> args(std::make_reverse_iterator(params.rgvarg + params.cArgs),
                                    std::make_reverse_iterator(params.rgvarg));
    FireEvent(dispid, args);
}

}  // namespace standin
