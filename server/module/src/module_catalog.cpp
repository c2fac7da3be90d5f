#include "dms/module_catalog.h"

#include "kdt/strings.h"

namespace dms {

void ModuleCatalog::Add(std::string moduleClass, Factory factory, const ModuleDescription* description) {
    entries_.push_back({std::move(moduleClass), std::move(factory), description});
}

ModuleCatalog::Factory ModuleCatalog::Find(const std::string& moduleClass) const {
    for (const auto& e : entries_) {
        if (kdt::SameText(e.moduleClass, moduleClass)) return e.factory;
    }
    return {};
}

}  // namespace dms

namespace dms {

std::vector<const ModuleDescription*> ModuleCatalog::Descriptions() const {
    std::vector<const ModuleDescription*> all;
    for (const auto& e : entries_) {
        if (e.description) all.push_back(e.description);
    }
    return all;
}

}  // namespace dms
