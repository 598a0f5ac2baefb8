// Documents sent without a format PAPPL recognises. PAPPL 1.3 types a document by its first
// bytes only for PDF, PostScript, PWG and Apple raster, PNG and a JPEG that begins with an APPn
// marker; a JPEG without one (CMYK as libjpeg writes it) and the printer's own stream are told
// here. A document of any other format is accepted by PAPPL 1.3 (its check of
// document-format-supported looks where the printer's formats are not), so its job ends at once
// with the reason.
#pragma once

#include <pappl/pappl.h>

namespace bandjet::printer_app {

// Sets the system's document typing and the job end of documents of no format it takes. Must be
// called before the system runs.
void AddDocumentTyping(pappl_system_t* system);

}  // namespace bandjet::printer_app
