/*
 * Captures the statements that run during a callback and replays them as the body of a benchmark.
 * GravaComandos listens through the database layer's statement observer and returns text,
 * parameter names and values in the order they were seen. ReexecutaComandos builds one dataset per
 * statement, then binds the recorded values and runs them all in each iteration, with Consulta
 * choosing between opening and executing. ResumoTaxas writes the resulting rates into a map owned
 * by the caller, which must outlive the reporter.
 */
#include "comandos_gravados.h"

#include <memory>
#include <mutex>

#include <strings.h>

#include "bench_environment.h"
#include "dms/db/dataset.h"

namespace dms::bench {

namespace {

// Skips leading blanks and parentheses, then compares the start without regard to case, so
// "(SELECT ..." counts as a query. Empty text does not, and goes to ExecSQL.
bool Consulta(const std::string& texto) {
    std::size_t i = texto.find_first_not_of(" \t\r\n(");
    const std::string inicio = i == std::string::npos ? "" : texto.substr(i, 6);
    return strncasecmp(inicio.c_str(), "select", 6) == 0 || strncasecmp(inicio.c_str(), "with", 4) == 0;
}

}  // namespace

std::vector<Comando> GravaComandos(const std::function<void()>& executa) {
    std::vector<Comando> comandos;
    std::mutex mutex;
    dms::db::SetStatementObserver([&](const dms::db::Connection&, const std::string& texto,
                                      const std::vector<std::string>& nomes,
                                      const std::vector<dms::db::Value>& valores) {
        // Statements may arrive from several threads at once; the lock keeps the list intact and
        // fixes their order.
        std::lock_guard<std::mutex> g(mutex);
        comandos.push_back({texto, nomes, valores});
    });
    try {
        executa();
    } catch (...) {
        // The observer refers to this function's locals, so it must be removed before they go out
        // of scope, on the error path too.
        dms::db::SetStatementObserver(nullptr);
        throw;
    }
    dms::db::SetStatementObserver(nullptr);
    return comandos;
}

void ReexecutaComandos(benchmark::State& state, Environment& env, const std::vector<Comando>& comandos,
                       const char* nomeSds, bool comita) {
    auto c = env.OpenDirect();
    // Matches comandos index by index. Declared after the connection, so the datasets are
    // destroyed before it.
    std::vector<std::unique_ptr<dms::db::SQLDataSet>> conjuntos;
    for (const Comando& comando : comandos) {
        auto ds = std::make_unique<dms::db::SQLDataSet>(nomeSds, c.get());
        ds->SetCommandText(comando.texto);
        conjuntos.push_back(std::move(ds));
    }
    for (auto _ : state) {
        try {
            c->StartTransaction();
            for (std::size_t i = 0; i < comandos.size(); ++i) {
                const Comando& comando = comandos[i];
                dms::db::SQLDataSet& ds = *conjuntos[i];
                for (std::size_t k = 0; k < comando.nomes.size() && k < comando.valores.size(); ++k)
                    ds.ParamByName(comando.nomes[k]).SetValue(comando.valores[k]);
                if (Consulta(comando.texto)) {
                    ds.Open();
                    ds.Close();
                } else {
                    ds.ExecSQL();
                }
            }
            if (comita)
                c->Commit();
            else
                c->Rollback();
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    // One iteration replays the whole recorded operation and counts as one invoice.
    state.counters["invoices/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["statements"] = static_cast<double>(comandos.size());
}

void ResumoTaxas::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Only successful single runs are kept; with repetitions under the same name, the last one
        // stays in the map.
        if (run.error_occurred || run.run_type == Run::RT_Aggregate) continue;
        auto it = run.counters.find("invoices/s");
        if (it != run.counters.end()) taxas_[run.run_name.function_name] = it->second.value;
    }
}

}  // namespace dms::bench
