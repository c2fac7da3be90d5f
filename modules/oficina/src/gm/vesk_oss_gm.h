// The OSS service for GM: a SOAP interface (RPC style) of two operations that
// each take one JSON text, and the HTTP SOAP caller that reaches it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dms::oficina::gm {

// The namespace under which IVeskOssGM is registered: "urn:" + the service's
// interface unit + "-" + the interface; the SOAP action of an operation is
// that namespace + "#" + the operation's name.
extern const char* const kNamespaceIVeskOssGM;

// The HTTP SOAP caller. Without WSDLLocation it posts to URL; with it, it
// reads the WSDL document and posts to the address of Service and Port.
class THTTPRIO {
public:
    std::string URL;
    std::string WSDLLocation;
    std::string Service;
    std::string Port;

    // Calls the operation with its string arguments (name, value) under the
    // namespace and answers the text of the reply's return element. Raises
    // std::runtime_error on a transport failure, a reply that is not SOAP,
    // or a SOAP fault (with its fault string).
    std::string Invoke(const std::string& nameSpace, const std::string& operation,
                       const std::vector<std::pair<std::string, std::string>>& arguments);

private:
    std::string Endpoint();
};

class IVeskOssGM {
public:
    virtual ~IVeskOssGM() = default;
    virtual std::string EnviaAgendamento(const std::string& Parametros) = 0;
    virtual std::string EnviaConversaoOS(const std::string& Parametros) = 0;
};

// The interface over the given caller, or over one of its own when HTTPRIO
// is null. UseWSDL points the caller at the WSDL document Addr (service
// "IVeskOssGMservice", port "IVeskOssGMPort"); otherwise it posts straight
// to Addr. An empty Addr stands for the default host (setting oss_gm_host,
// DMS_OSS_GM_HOST) on port 8080 with "/wsdl/IVeskOssGM" or
// "/soap/IVeskOssGM"; without that setting it raises.
std::unique_ptr<IVeskOssGM> GetIVeskOssGM(bool UseWSDL, const std::string& Addr,
                                          std::shared_ptr<THTTPRIO> HTTPRIO = nullptr);

}  // namespace dms::oficina::gm
