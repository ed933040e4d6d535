#include "host/messenger.h"

#include <utility>

namespace orvessa::host {

CMessengerDlg::CMessengerDlg(std::string roomAddress, int showState)
    : roomAddress_(std::move(roomAddress)), showState_(showState) {}

bool CMessengerDlg::navigate(const std::string& roomAddress) {
  roomAddress_ = roomAddress;
  return false;
}

void CMessengerDlg::refresh() {}

std::shared_ptr<platform::Document> CMessengerDlg::document() { return nullptr; }

}  // namespace orvessa::host
