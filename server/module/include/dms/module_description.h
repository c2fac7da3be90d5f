// What a server module declares about itself, in tables: its frame (how it
// binds to the session, adapts its statements and ends), its providers with
// their update keys, and its work datasets. The framework does the rest.
#pragma once

#include <string>
#include <vector>

namespace dms {

// How the shared before-open handler adapts a dataset's statement.
enum class BeforeOpenForm {
    // Other kinds: adapted before each open. SQL Server: a statement with
    // parameters runs as bound at creation, unless it holds a nested select
    // (then adapted with line feeds turned into blanks); one without
    // parameters is adapted.
    A,
    // As A, but a nested select is adapted only when some parameter has a
    // non-empty value.
    AWhenValued,
    // As A, without turning line feeds into blanks.
    ANoLineFeedReplacement,
    // Every statement adapted before each open, SQL Server included.
    B,
    // As B, with line feeds turned into blanks first on SQL Server.
    BLineFeedsFirst,
    // Only statements without parameters are adapted.
    OnlyWithoutParameters,
};

// The branch handed to the dialect adapter before open.
enum class AdapterBranch { Session, One };

// What the module takes from its session when it is created.
enum TakesAtCreation : unsigned {
    kTakesNothing = 0,
    kTakesGeneralServices = 1,   // the general-services module
    kTakesGeneralFunctions = 2,  // the general-functions module
    kTakesConnection = 4,        // the connection module
};

enum class OnDestroy { Nothing, CloseDataSets };

// How a provider's key field that the opened dataset lacks is treated.
enum class MissingKey {
    Skip,          // skipped silently
    Refuse,        // the open fails
    LastOptional,  // the last key may be missing; the others must be there
};

// Options of a provider.
enum ProviderOption : unsigned {
    kProviderDefault = 0,
    kClientStatement = 1,  // the client may send its own statement
    kQuotedNames = 2,      // identifiers written in double quotes when applying
    kWhereKeyOnly = 4,     // updates and deletes find the row by its key alone
};

// A provider over one of the module's datasets. With keys or never-written
// fields, the dataset gets the key handler after each open: every field
// {update}, each key {update, where, key}, each never-written field no flag.
struct ProviderRow {
    std::string provider;  // "dspCategoria"
    std::string dataset;   // "" means the provider's name with "dsp" turned into "sds"
    std::string sql;       // designed statement; "" when the client sends it
    unsigned options = kProviderDefault;
    std::vector<std::string> keys = {};
    std::vector<std::string> neverWritten = {};
    MissingKey missingKey = MissingKey::Skip;
    std::string tableName = {};  // the table changes are written to; "" means the statement's
};

// A dataset that no provider publishes (the module's own work).
struct DataSetRow {
    std::string name;
    std::string sql;
};

// A module's frame: one row of the modules table, plus its declarations.
struct ModuleDescription {
    std::string moduleClass;      // "TdmPecaServer"
    std::string serverClass;      // the container's component, "DSServerClassDMPeca"
    std::string registeredUnder;  // "ListofdmPecaServer"; "" when not registered
    bool statementStore = false;  // keeps designed statements (cdsComandosds)
    BeforeOpenForm beforeOpen = BeforeOpenForm::A;
    AdapterBranch branch = AdapterBranch::Session;
    bool adaptsAtBinding = true;  // statements with parameters adapted once, at binding
    unsigned takesAtCreation = kTakesNothing;
    bool criadmRecordsSession = false;  // CriadmServer records the session id
    OnDestroy onDestroy = OnDestroy::CloseDataSets;
    std::vector<ProviderRow> providers = {};
    std::vector<DataSetRow> dataSets = {};
};

// The dataset a provider row names.
std::string DataSetOf(const ProviderRow& row);

}  // namespace dms
