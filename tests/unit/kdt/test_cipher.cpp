/*
 * Checks that text encrypted under a key comes back intact, that a wrong key or damaged text gives
 * an empty string, and that JSON keeps field order. The key is state shared by all calls, so each
 * cipher test sets it before encrypting and clears it at the end.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "kdt/cipher.h"
#include "kdt/json.h"
#include "kdt/to_json.h"

namespace {

class CipherTest : public ::testing::Test {
protected:
    void SetUp() override { kdt::SetCipherKey("chave de teste"); }
    void TearDown() override { kdt::SetCipherKey(""); }
};

TEST_F(CipherTest, RoundTrip) {
    // The explicit length 8 keeps the part after the nul; without it the string would end after
    // three characters.
    const std::string plains[] = {"", "masterkey", "Senha com acentuação ç ã", std::string(1000, 'z'),
                                  std::string("nul\0byte", 8)};
    for (const std::string& plain : plains) {
        const std::string c = kdt::Cript(plain);
        EXPECT_EQ(c.rfind("k1:", 0), 0u);
        // An empty string is found at position 0 of any text, so a byte the result must not
        // contain is searched for instead.
        EXPECT_EQ(c.find(plain.empty() ? "\x01" : plain), std::string::npos);
        EXPECT_EQ(kdt::DeCript(c), plain);
        EXPECT_EQ(kdt::Decriptografa(c), plain);
    }
}

TEST_F(CipherTest, FreshNonceEachCall) {
    const std::string a = kdt::Cript("SYSDBA"), b = kdt::Cript("SYSDBA");
    EXPECT_NE(a, b);
    EXPECT_EQ(kdt::DeCript(a), kdt::DeCript(b));
}

TEST_F(CipherTest, WrongKeyGivesEmpty) {
    const std::string c = kdt::Cript("segredo");
    kdt::SetCipherKey("outra chave");
    EXPECT_EQ(kdt::DeCript(c), "");
    kdt::SetCipherKey("chave de teste");
    EXPECT_EQ(kdt::DeCript(c), "segredo");
}

TEST_F(CipherTest, DamagedOrForeignTextGivesEmpty) {
    const std::string c = kdt::Cript("segredo");
    std::string tampered = c;
    // Swapping in a letter other than the one present guarantees a real change, whatever this
    // run's nonce produced.
    tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
    std::string lastByte = c;
    lastByte[lastByte.size() - 3] = lastByte[lastByte.size() - 3] == 'A' ? 'B' : 'A';
    for (const std::string& bad : {tampered, lastByte, c.substr(0, c.size() - 4), c.substr(3), std::string("k1:"),
                                   std::string("k1:!!!!"), std::string("k1:AAAA"), std::string(""),
                                   std::string("texto antigo do fabricante"), std::string("k2:") + c.substr(3)})
        EXPECT_EQ(kdt::DeCript(bad), "") << bad;
}

// Uses no fixture, since it needs to start without a key.
TEST(Cipher, WithoutKey) {
    kdt::SetCipherKey("");
    EXPECT_FALSE(kdt::HasCipherKey());
    EXPECT_THROW(kdt::Cript("x"), std::runtime_error);
    kdt::SetCipherKey("k");
    const std::string c = kdt::Cript("x");
    EXPECT_TRUE(kdt::HasCipherKey());
    kdt::SetCipherKey("");
    EXPECT_EQ(kdt::DeCript(c), "");
}

struct Revenda {
    int empresa = 0;
    int revenda = 0;
    std::string nome;
};
KDT_TO_JSON(Revenda, empresa, revenda, nome)

// Fields under their names, in the order the class lists them.
TEST(ToJson, WritesFieldsUnderTheirNamesInTheirOrder) {
    EXPECT_EQ(kdt::ToJson(Revenda{1, 2, "Matriz São Paulo"}), R"({"empresa":1,"revenda":2,"nome":"Matriz São Paulo"})");
    nlohmann::ordered_json o;
    // z goes in before a, so sorted keys would fail.
    o["z"] = 1;
    o["a"] = 2;
    EXPECT_EQ(kdt::ToJson(o), R"({"z":1,"a":2})");
    EXPECT_EQ(kdt::ToJson(nlohmann::json::array({1, "a"})), R"([1,"a"])");
    // The byte FF is never valid UTF-8; it must become U+FFFD rather than make the writer throw.
    EXPECT_EQ(kdt::ToJson(nlohmann::json("bad \xFF")), "\"bad \xEF\xBF\xBD\"");
}

}  // namespace
