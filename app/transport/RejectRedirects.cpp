// RejectRedirects: the manual redirect policy, on the manager and again on each request, since a
// request's own attribute wins over the manager's policy.
#include "transport/RejectRedirects.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace tallykeep::RejectRedirects {

void apply(QNetworkAccessManager& manager)
{
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

void apply(QNetworkRequest& request)
{
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
}

} // namespace tallykeep::RejectRedirects
