// The vehicle and labour sends of the data-lake library (VeskDmsDlkNFePdt):
// each reads one vehicle or labour service of a company through the
// connection it is given, builds one record and posts it to the data-lake
// relay on a thread of its own, like the other batches (same settings, form,
// log and TLS). A failure to build the record (unknown branch, vehicle or
// service, bad code, database error) raises on the caller's thread; the post
// itself answers nothing to the caller (only the log tells it).
#pragma once

#include <string>

namespace dms::db {
class Connection;
}

namespace dms::funcoesgerais::datalake::veskdmsdlknfepdt {

// The vehicle (VEI_VEICULO) of the company with that code: batch "vehicles".
void EnviaDLVeiculo(db::Connection& conexao, const std::string& origem, int empresa, int revenda,
                    const std::string& veiculo);
// The labour service (OFI_SERVICO) of the company with that number: batch
// "labor-services".
void EnviaDLMaoDeObra(db::Connection& conexao, const std::string& origem, int empresa, int revenda, int servico);

}  // namespace dms::funcoesgerais::datalake::veskdmsdlknfepdt
