#pragma once
// What a flow reader keeps, charged against kMaxFlowText: its text bytes and
// a fixed cost for every run, block and cell, so that neither long text nor
// a sea of empty paragraphs can make the model large. Readers charge what
// they keep and end their walk once the budget is spent.

#include <cstddef>

#include "render/document.hpp"

namespace tavix_render {

class FlowBudget {
 public:
  // False, and spent for good, once the total passes the cap.
  bool charge(size_t bytes) {
    kept_ += bytes;
    if (kept_ > kMaxFlowText) spent_ = true;
    return !spent_;
  }
  bool spent() const { return spent_; }
  size_t room() const { return kept_ < kMaxFlowText ? kMaxFlowText - kept_ : 0; }

 private:
  size_t kept_ = 0;
  bool spent_ = false;
};

}  // namespace tavix_render
