// The server classes the built modules provide: each module folder has one
// registration function that adds its classes here, and the container asks
// the catalog for the factory of each class it serves.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dms/module_description.h"
#include "dms/transport/module.h"

namespace dms {

class ModuleCatalog {
public:
    using Factory = std::function<std::unique_ptr<transport::ServerModule>()>;

    // A module described by M::Description(): constructed, then created
    // (construction lock left, bound to the session, registered).
    template <class M>
    void Add() {
        Add(M::Description().moduleClass, FactoryOf<M>(), &M::Description());
    }
    template <class M>
    static Factory FactoryOf() {
        return [] {
            auto module = std::make_unique<M>();
            module->Create();
            return std::unique_ptr<transport::ServerModule>(std::move(module));
        };
    }
    void Add(std::string moduleClass, Factory factory, const ModuleDescription* description = nullptr);

    // The factory of a class (case-insensitive), empty when no module has it.
    Factory Find(const std::string& moduleClass) const;
    // The descriptions of the described modules, in the order they were added.
    std::vector<const ModuleDescription*> Descriptions() const;

private:
    struct Entry {
        std::string moduleClass;
        Factory factory;
        const ModuleDescription* description;
    };
    std::vector<Entry> entries_;
};

// Every module of this build adds its classes (the module list; generated
// from modules/CMakeLists.txt).
void RegistraModulos(ModuleCatalog& catalog);

}  // namespace dms
