// The statements one server operation runs, recorded from the database layer
// while the operation runs over the wire, and replayed with plain statements
// on a connection of the benchmark's own process: the same work without the
// server. The reporter keeps each run's "invoices/s" for the summary.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "dms/db/connection.h"

namespace dms::bench {

class Environment;

// A statement as the database layer saw it.
struct Comando {
    std::string texto;
    std::vector<std::string> nomes;
    std::vector<dms::db::Value> valores;
};

// Every statement run while executa runs, in its order.
std::vector<Comando> GravaComandos(const std::function<void()>& executa);

// The benchmark's body: the statements replayed in one transaction per
// iteration, committed or rolled back; counters "invoices/s" and "statements".
void ReexecutaComandos(benchmark::State& state, Environment& env, const std::vector<Comando>& comandos,
                       const char* nomeSds, bool comita);

// The console report, keeping each run's "invoices/s" by benchmark name.
class ResumoTaxas : public benchmark::ConsoleReporter {
public:
    explicit ResumoTaxas(std::map<std::string, double>& taxas) : taxas_(taxas) {}
    void ReportRuns(const std::vector<Run>& runs) override;

private:
    std::map<std::string, double>& taxas_;
};

}  // namespace dms::bench
