// Installing the board behind prussdrv and tarn::device; in a file of its own so that
// programs that drive the board's backend directly do not need the prussdrv stand-in.
#include "board/Board.h"

namespace sim {

void Board::install() {
    if (installed_)
        return;
    previousAccess_ = tarn::setDeviceAccess(deviceAccess());
    previousBackend_ = tarn_host::setPrussBackend(this);
    installed_ = true;
    uninstaller_ = [](Board& board) { board.uninstall(); };
}

void Board::uninstall() {
    if (!installed_)
        return;
    tarn_host::setPrussBackend(previousBackend_);
    tarn::setDeviceAccess(previousAccess_);
    installed_ = false;
}

} // namespace sim
