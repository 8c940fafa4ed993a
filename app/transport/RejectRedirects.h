// RejectRedirects: how every client of the hosted services and of the identity platform refuses
// redirects. Qt 6 follows them by default; with these settings a 3xx reply is handed back as the
// final reply, so no request ever reaches the address a redirect names.
#pragma once

class QNetworkAccessManager;
class QNetworkRequest;

namespace tallykeep::RejectRedirects {

void apply(QNetworkAccessManager& manager);
void apply(QNetworkRequest& request);

} // namespace tallykeep::RejectRedirects
