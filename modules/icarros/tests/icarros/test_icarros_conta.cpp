// The account services of the classified-ads client: the proxy address and
// the dealer's credentials.
#include "icarros_banco_teste.h"

namespace {

using namespace icarros_teste;
using dms::TICarrosMetodosClass;

using ContaTest = BancoTest;

// The whole body is compared as text, so a CNPJ member added to this request would fail the test.
TEST_F(ContaTest, TheProxyAddressIsSentWithoutTaxId) {
    site_->Responde("/api/servico/0", 200, R"({"Status":{"Codigo":0,"Descricao":"Ok"}})");
    TICarrosMetodosClass cliente(true);
    cliente.ICarrosServico0(*db_, 1, 1, "http://proxy.revenda:3128");
    const auto pedidos = Pedidos(0);
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].dump(), R"({"NovoEndereco":"http://proxy.revenda:3128"})");
    // The client keeps the reply's raw text, which is how a caller of this service without a
    // return value sees the answer.
    EXPECT_EQ(cliente.getsPvRetorno(), R"({"Status":{"Codigo":0,"Descricao":"Ok"}})");
}

TEST_F(ContaTest, TheCredentialsAreSentUnderTheBranchsTaxIdAndTheStatusTextAnswers) {
    site_->Responde("/api/servico/1", 200, R"({"Status":{"Codigo":0,"Descricao":"Credenciais gravadas"}})");
    TICarrosMetodosClass cliente(true);
    EXPECT_EQ(cliente.ICarrosServico1(*db_, 1, 1, "senha1", "usuario1", "senhaF", "usuarioF"), "Credenciais gravadas");
    const auto pedidos = Pedidos(1);
    ASSERT_EQ(pedidos.size(), 1u);
    // The text comparison fixes the order of the keys too: the F pair comes after the plain one,
    // password before user name in both.
    EXPECT_EQ(pedidos[0].dump(), std::string(R"({"Credenciais":{"CNPJ":")") + kCnpjMatriz +
                                     R"(","Password":"senha1","Username":"usuario1","PasswordF":"senhaF",)"
                                     R"("UsernameF":"usuarioF"}})");

    // A failing site fails with the caption (a reply without status: test_icarros_status.cpp).
    site_->Responde("/api/servico/1", 500, "falhou");
    // rfind with position 0 yields 0 only when the message begins with the caption, so whatever
    // follows it is left open.
    EXPECT_EQ(Erro([&] { cliente.ICarrosServico1(*db_, 1, 1, "a", "b", "c", "d"); }).rfind(
                  "Erro ao processar serviço [Envia Credenciais]: Serviço 1: ", 0),
              0u);
}

TEST_F(ContaTest, ABranchWithoutDealerIdSendsNothing) {
    // Without the dealer id neither service may reach the site, and service 1 answers with empty
    // text instead of throwing.
    db_->ExecuteRaw("update GER_REVENDA set ID_NO_ICARROS = null where EMPRESA = 1 and REVENDA = 1");
    TICarrosMetodosClass cliente(true);
    EXPECT_EQ(cliente.ICarrosServico1(*db_, 1, 1, "a", "b", "c", "d"), "");
    cliente.ICarrosServico0(*db_, 1, 1, "x");
    EXPECT_TRUE(site_->Pedidos().empty());
}

}  // namespace
