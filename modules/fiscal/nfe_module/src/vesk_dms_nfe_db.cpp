#include "dms/vesk_dms_nfe_db.h"

#include <mutex>
#include <stdexcept>

namespace dms {

namespace {

// Until the generator of the stored invoice's document is in place, the
// library reports that it cannot make one: the caller answers "99" with this
// reason and writes nothing to the invoice.
class NfeDbIndisponivel final : public VeskDmsNfeDb {
public:
    bool GeraNFeletronica(db::Connection&, const std::string&, const TNfeParam&, std::string&,
                          std::string&) override {
        throw std::runtime_error("Geração do XML da NF-e não disponível neste servidor.");
    }
};

std::mutex trava;
std::shared_ptr<VeskDmsNfeDb>& Atual() {
    static std::shared_ptr<VeskDmsNfeDb> atual;
    return atual;
}

}  // namespace

VeskDmsNfeDb& BibliotecaNfeDb() {
    std::lock_guard<std::mutex> guarda(trava);
    if (!Atual()) Atual() = std::make_shared<NfeDbIndisponivel>();
    return *Atual();
}

std::shared_ptr<VeskDmsNfeDb> TrocaBibliotecaNfeDb(std::shared_ptr<VeskDmsNfeDb> outra) {
    std::lock_guard<std::mutex> guarda(trava);
    std::swap(Atual(), outra);
    return outra;
}

const std::string& VarTecnologia() {
    static const std::string tecnologia = "DBX-SOCI";
    return tecnologia;
}

}  // namespace dms
