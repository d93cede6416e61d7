#pragma once
// Orders a page's runs into lines and paragraphs, top to bottom.

#include <string>
#include <vector>

#include "pdf/page.hpp"

namespace tavix_pdf::layout {

std::string lay_out(std::vector<page::Run> runs);

}  // namespace tavix_pdf::layout
