// The claim of one invoice's NF-e emission (reserva_emissao.h).
#include "reserva_emissao.h"

#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "dms/db/connection.h"
#include "dms/db/value.h"

namespace dms {

namespace {

// The claims of this process, for the kinds of database that hold none.
std::mutex& TravaLocal() {
    static std::mutex trava;
    return trava;
}
std::set<std::string>& MarcasLocais() {
    static std::set<std::string> marcas;
    return marcas;
}

// The claim's key: a line of the invoice's NF-e history numbered 0 (the
// history numbers its lines from 1), inserted and never committed. Readers
// never see it; a second insert of the same key conflicts with it.
constexpr const char* kReserva =
    "insert into FAT_MOVIMENTO_NFE_HISTORICO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
    "TIPO_TRANSACAO, CONTADOR, SEQUENCIA, OBSERVACAO) values (:Empresa, :Revenda, :Nota, :Serie, :Transacao, 0, 0, "
    ":Observacao)";

}  // namespace

ReservaEmissaoNfe::ReservaEmissaoNfe(const db::Connection& sessao, int empresa, int revenda, int nota,
                                     const std::string& serie, const std::string& tipoTransacao) {
    if (sessao.Kind() != "INTERBASE") {
        const std::string chave = std::to_string(empresa) + "|" + std::to_string(revenda) + "|" + std::to_string(nota) +
                                  "|" + serie + "|" + tipoTransacao;
        std::lock_guard trava(TravaLocal());
        tomada_ = MarcasLocais().insert(chave).second;
        if (tomada_) marcaLocal_ = chave;
        return;
    }
    conexao_ = sessao.Clone();
    conexao_->SetName("SQLConexaoReservaNfe");
    db::DriverSettings driver = conexao_->Driver();
    driver.params.push_back("WaitOnLocks=False");
    conexao_->SetDriver(std::move(driver));
    conexao_->Open();
    conexao_->StartTransaction();
    try {
        conexao_->ExecuteRaw(kReserva, {{"Empresa", empresa},
                                        {"Revenda", revenda},
                                        {"Nota", nota},
                                        {"Serie", serie},
                                        {"Transacao", tipoTransacao},
                                        {"Observacao", std::string("NF-e em envio")}});
        tomada_ = true;
    } catch (const db::DbError& erro) {
        if (!erro.IsConflict() && !erro.IsUniqueViolation()) throw;
        conexao_->Close();
        conexao_.reset();
    }
}

ReservaEmissaoNfe::~ReservaEmissaoNfe() {
    if (conexao_) conexao_->Close();  // rolls the claim back
    if (!marcaLocal_.empty()) {
        std::lock_guard trava(TravaLocal());
        MarcasLocais().erase(marcaLocal_);
    }
}

}  // namespace dms
