#include "adaptacao.h"

#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "kdt/compat_banco.h"
#include "kdt/strings.h"

namespace dms::veiculos {

void AdaptaAntesDeAbrir(db::SQLDataSet& sds, const std::string& kind, int branch) {
    std::string text = sds.CommandText();
    if (kind == "SQLSERVER") {
        // Values are never written into the text: a statement with
        // parameters runs as it was bound.
        if (sds.Params().Count() > 0) return;
        text = kdt::SubstituiStr(text, "\n", " ") + " ";
    }
    db::Connection* c = sds.GetConnection();
    if (c && c->Kind() == kind) {
        c->SetBranch(branch);
        text = c->Adapt(text);
    } else {
        text = kdt::CompatBanco(text, kind, branch, false);
    }
    sds.SetCommandText(kind == "SQLSERVER" ? kdt::Trim(text) : text);
}

}  // namespace dms::veiculos
