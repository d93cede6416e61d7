#pragma once
// The values set-up hands to the shell, looked up by the commands, the
// scheme handler and the PDF server's file lookup from any thread.

#include <memory>
#include <mutex>
#include <optional>

#include "app/pdf_server.hpp"

namespace tavix_app {

struct AppState;

class Managed {
 public:
  void set_state(std::shared_ptr<AppState> s) {
    std::lock_guard lock(m_);
    state_ = std::move(s);
  }
  std::shared_ptr<AppState> state() const {
    std::lock_guard lock(m_);
    return state_;
  }
  void set_pdf_server(pdf_server::PdfServer s) {
    std::lock_guard lock(m_);
    server_ = std::move(s);
  }
  std::optional<pdf_server::PdfServer> pdf_server() const {
    std::lock_guard lock(m_);
    return server_;
  }

 private:
  mutable std::mutex m_;
  std::shared_ptr<AppState> state_;
  std::optional<pdf_server::PdfServer> server_;
};

}  // namespace tavix_app
