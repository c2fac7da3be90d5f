// A fiscal document kept as a file of a folder (the branch's issued-NF-e
// folder): folder/name-suffix.xml.
#pragma once

#include <string>

namespace dms {

// Writes xml, as it stands, to folder/name-suffix.xml, creating the folder
// when missing. A name or suffix that would place the file anywhere but
// directly in that folder is not written; writing is best effort (failures
// are ignored).
void GravaXmlEvento(const std::string& pasta, const std::string& nome, const std::string& sufixo,
                    const std::string& xml);

}  // namespace dms
