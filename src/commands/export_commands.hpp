#pragma once
// The export_document command: the active document to an HTML page, a PDF or
// a PNG image. Asynchronous: the export blocks its worker for as long as the
// hidden view renders.
#include <optional>
#include <string>

#include "export/export_driver.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

// null on success, else the message for the user. Without a view port only
// HTML can be made.
Result<Json> export_document_work(ExportViewPort* port, const ExportRequest& request);

}  // namespace zv
