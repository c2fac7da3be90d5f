#include "dms/vesk_dms_nfe_db.h"

#include <mutex>
#include <stdexcept>

#include "nfe_db/documento_nfe.h"
#include "nfe_db/nota_fiscal_bd.h"

namespace dms {

namespace {

// The NF-e XML of the stored invoice, in its normal version and in its
// contingency version (emission type 4, its own key, "@REG_DPEC@" where the
// registration is written once granted), both written to the invoice.
// Statuses: "0000" made; "9001" a value the document requires is missing;
// "9002" the invoice or its branch is not stored; "9003" a value the
// document cannot carry (a tax situation it does not write, a key part out
// of range). Database failures raise.
class GeradorNfeDb final : public VeskDmsNfeDb {
public:
    bool GeraNFeletronica(db::Connection& conexao, const std::string&, const TNfeParam& param, std::string& status,
                          std::string& descricao) override {
        try {
            nfe_db::NotaNfe nota = nfe_db::LeNota(conexao, param);
            const std::string chave = nfe_db::ChaveDaNota(nota);
            const std::string xml = nfe_db::MontaNfe(nota);
            nota.tpEmis = 4;
            nota.xJust = "Falha na comunicação com a SEFAZ: emissão em contingência com registro prévio";
            nota.infCpl = "Emitida em contingência. Registro: @REG_DPEC@";
            const std::string chaveContingencia = nfe_db::ChaveDaNota(nota);
            const std::string xmlContingencia = nfe_db::MontaNfe(nota);
            nfe_db::GravaDocumentos(conexao, param, chave, xml, chaveContingencia, xmlContingencia);
            status = "0000";
            descricao = "XML da NF-e gerado. Chave de acesso: " + chave;
            return true;
        } catch (const nfe_db::ValorAusente& e) {
            return Recusa(status, descricao, "9001", e.what());
        } catch (const nfe_db::NotaNaoEncontrada& e) {
            return Recusa(status, descricao, "9002", e.what());
        } catch (const std::invalid_argument& e) {
            return Recusa(status, descricao, "9003", e.what());
        }
    }

private:
    static bool Recusa(std::string& status, std::string& descricao, const char* codigo, const char* motivo) {
        status = codigo;
        descricao = motivo;
        return false;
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
    if (!Atual()) Atual() = std::make_shared<GeradorNfeDb>();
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
