// The stand-in of the NF-e client library.
#include "nfe_con_local.h"

#include <stdexcept>

namespace dms {

namespace {

[[noreturn]] void Indisponivel() { throw std::runtime_error("Serviço da biblioteca NF-e não disponível."); }

class NfeConLocal final : public VeskDmsNfeCon {
public:
    std::string AcessoInternet(const std::string&, const std::string&) override { Indisponivel(); }
    std::string ConsultaNfe(const std::string&, const std::string&, const std::string&, int, int, const std::string&,
                            const std::string&, const std::string&, const std::string&, const std::string&) override {
        Indisponivel();
    }
    std::string EventoNfe(const std::string&, const std::string&, const std::string&, int, int, const std::string&,
                          const std::string&, const std::string&, const std::string&, const std::string&) override {
        Indisponivel();
    }
    std::string InutilizaNfe(const std::string&, const std::string&, const std::string&, int, int,
                             const std::string&, const std::string&, const std::string&, const std::string&,
                             const std::string&) override {
        Indisponivel();
    }
    std::string RecepcaoNfe(const std::string&, const std::string&, const std::string&, const std::string&, int, int,
                            int, const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::string&, bool, std::string&, const std::string&, const std::string&,
                            const std::string&) override {
        Indisponivel();
    }
    std::string RetRecepcaoNfe(const std::string&, const std::string&, const std::string&, int, int,
                               const std::string&, const std::string&, const std::string&, const std::string&,
                               const std::string&) override {
        Indisponivel();
    }
    std::string RecepcaoDpec(const std::string&, const std::string&, const std::string&, int, int,
                             const std::string&, const std::string&, const std::string&, const std::string&,
                             const std::string&) override {
        Indisponivel();
    }
    std::string ConsultaStatus(const std::string&, const std::string&, const std::string&, int, int,
                               const std::string&, const std::string&, const std::string&,
                               const std::string&) override {
        Indisponivel();
    }
    std::string AssinaNfe(const std::string&, const std::string&, const std::string&, const std::string&,
                          const std::string&, const std::string&, const std::string&) override {
        Indisponivel();
    }
    std::string DistribuicaoNFe(const std::string&, const std::string&, const std::string&, int, int, int,
                                const std::string&, const std::string&, const std::string&, const std::string&,
                                const std::string&) override {
        Indisponivel();
    }
    std::string DistribuicaoCTe(const std::string&, const std::string&, const std::string&, int, int, int,
                                const std::string&, const std::string&, const std::string&, const std::string&,
                                const std::string&) override {
        Indisponivel();
    }
    std::string DistribuicaoDome(int, int, const std::string&, const std::string&, const std::string&,
                                 const std::string&) override {
        Indisponivel();
    }
    std::string IniciaVendaQexSat(const std::string&, const std::string&, const std::string&, const std::string&,
                                  const std::string&, double, double, const std::string&, const std::string&,
                                  const std::string&, const std::string&, const std::string&, std::string&,
                                  std::string&) override {
        Indisponivel();
    }
    std::string ConciliarCFeMFE(const std::string&, const std::string&, std::string&) override { Indisponivel(); }
};

}  // namespace

std::unique_ptr<VeskDmsNfeCon> CriaNfeConLocal() { return std::make_unique<NfeConLocal>(); }

}  // namespace dms
