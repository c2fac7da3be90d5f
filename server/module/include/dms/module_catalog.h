// The server classes of this program. Each module folder has one
// registration function that adds its classes (each with the container's
// component its description declares); a generated object of the module,
// linked into every program that links the module, records that function
// before main, so a program serves exactly the modules it links.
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

    // One server class: the container's component, the class clients name,
    // its factory, the module folder that added it ("" for the host's).
    struct Entry {
        std::string serverClass;
        std::string moduleClass;
        Factory factory;
        const ModuleDescription* description = nullptr;
        std::string module;
    };

    // A module described by M::Description(): registered under its declared
    // component, constructed, then created (construction lock left, bound to
    // the session, registered).
    template <class M>
    void Add() {
        const ModuleDescription& d = M::Description();
        Add(d.serverClass, d.moduleClass, FactoryOf<M>(), &d);
    }
    template <class M>
    static Factory FactoryOf() {
        return [] {
            auto module = std::make_unique<M>();
            module->Create();
            return std::unique_ptr<transport::ServerModule>(std::move(module));
        };
    }
    void Add(std::string serverClass, std::string moduleClass, Factory factory,
             const ModuleDescription* description = nullptr);

    // The factory of a class (case-insensitive), empty when no module has it.
    Factory Find(const std::string& moduleClass) const;
    // Every class, in the order added.
    const std::vector<Entry>& Entries() const { return entries_; }
    // Those of the classes one module folder added.
    std::vector<const ModuleDescription*> DescriptionsOf(const std::string& module) const;

    // The module folder whose registration is running (entries added meanwhile
    // are marked with it).
    void SetModule(std::string module) { module_ = std::move(module); }

private:
    std::vector<Entry> entries_;
    std::string module_;
};

// A module folder's registration function.
using ModuleRegistration = void (*)(ModuleCatalog&);

// Recorded before main by each linked module's generated registration
// object; the function runs only when a catalog is built.
struct LinkedModule {
    LinkedModule(const char* folder, ModuleRegistration registration);
};

// Every linked module adds its classes, in folder-name order.
void RegistraModulos(ModuleCatalog& catalog);

}  // namespace dms
