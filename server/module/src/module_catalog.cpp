/*
 * Keeps the catalog of module factories and fills it from registrations that linked modules leave
 * in a static map. RegistraModulos replays that map, setting the folder name first so that Add
 * stamps it on the entries of that registration.
 */
#include "dms/module_catalog.h"

#include <map>

#include "kdt/strings.h"

namespace dms {

void ModuleCatalog::Add(std::string serverClass, std::string moduleClass, Factory factory,
                        const ModuleDescription* description) {
    entries_.push_back({std::move(serverClass), std::move(moduleClass), std::move(factory), description, module_});
}

ModuleCatalog::Factory ModuleCatalog::Find(const std::string& moduleClass) const {
    // Entries are tried in insertion order and the first match wins, so a later duplicate is never
    // returned.
    for (const auto& e : entries_) {
        if (kdt::SameText(e.moduleClass, moduleClass)) return e.factory;
    }
    return {};
}

std::vector<const ModuleDescription*> ModuleCatalog::DescriptionsOf(const std::string& module) const {
    std::vector<const ModuleDescription*> found;
    for (const auto& e : entries_) {
        if (e.description && e.module == module) found.push_back(e.description);
    }
    return found;
}

namespace {

// Filled before main by the linked modules (static initialisation of other
// objects may come first, hence the function-local map).
std::map<std::string, ModuleRegistration>& Linked() {
    static std::map<std::string, ModuleRegistration> linked;
    return linked;
}

}  // namespace

// A second registration under the same folder replaces the first.
LinkedModule::LinkedModule(const char* folder, ModuleRegistration registration) { Linked()[folder] = registration; }

void RegistraModulos(ModuleCatalog& catalog) {
    // The map iterates in folder-name order, so the catalog order does not depend on link order.
    for (const auto& [folder, registration] : Linked()) {
        catalog.SetModule(folder);
        registration(catalog);
    }
    catalog.SetModule({});
}

}  // namespace dms
