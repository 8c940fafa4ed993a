# The Info dictionary: Info.json, generated from the cache variables below into the build folder
# beside the executable, and installed into the program's data folder (cmake/Packaging.cmake). A
# variable left empty leaves its key out, and the feature behind it stays off: the application
# then works with vaults on this device only.
include(GNUInstallDirs)

set(TALLYKEEP_BUNDLE_IDENTIFIER "io.quorvane.authenticator" CACHE STRING
  "Bundle identifier: names the data folder and the keychain service")
set(TALLYKEEP_SYNC_ENDPOINT "" CACHE STRING "Base https URL of the hosted backup service")
set(TALLYKEEP_CLOUDKIT_CONTAINER "" CACHE STRING "CloudKit container identifier (iCloud.*)")
set(TALLYKEEP_IDENTITY_PLATFORM_API_KEY "" CACHE STRING "API key of the identity platform")
set(TALLYKEEP_IDENTITY_PLATFORM_AUTH_ORIGIN "" CACHE STRING
  "https origin the identity platform's sign-in names")
option(TALLYKEEP_APPLE_SIGN_IN_ENABLED "Offer Sign in with Apple" OFF)
set(TALLYKEEP_GOOGLE_OAUTH_CLIENT_ID "" CACHE STRING "Google OAuth client id")
set(TALLYKEEP_GOOGLE_OAUTH_SERVER_CLIENT_ID "" CACHE STRING "Google OAuth server client id")
# The identity platform's and Google's own addresses are given in code; these replace them only to
# point the app at a test service (tools/test-service).
set(TALLYKEEP_IDENTITY_PLATFORM_SIGN_IN_ENDPOINT "" CACHE STRING
  "https origin of the identity platform's sign-in (default in code)")
set(TALLYKEEP_IDENTITY_PLATFORM_TOKEN_ENDPOINT "" CACHE STRING
  "https origin of the identity platform's token refresh (default in code)")
set(TALLYKEEP_IDENTITY_PLATFORM_GOOGLE_PROVIDER_ID "" CACHE STRING
  "The identity platform's provider id of Google (default in code)")
set(TALLYKEEP_IDENTITY_PLATFORM_APPLE_PROVIDER_ID "" CACHE STRING
  "The identity platform's provider id of Apple (default in code)")
set(TALLYKEEP_GOOGLE_OAUTH_AUTHORIZATION_ENDPOINT "" CACHE STRING
  "https URL of Google's OAuth authorization page (default in code)")
set(TALLYKEEP_GOOGLE_OAUTH_TOKEN_ENDPOINT "" CACHE STRING
  "https URL of Google's OAuth token endpoint (default in code)")
set(TALLYKEEP_GOOGLE_OAUTH_CLIENT_SECRET "" CACHE STRING
  "Google OAuth client secret of an installed app, where Google issued one")
set(TALLYKEEP_EXTRA_TRUST_ANCHORS_FILE "" CACHE STRING
  "PEM file of certificate authorities trusted besides the system's (a test or private service)")
set(TALLYKEEP_UPDATE_FEED_URL "" CACHE STRING "https URL of the signed update feed")
set(TALLYKEEP_UPDATE_PUBLIC_KEY "" CACHE STRING
  "Ed25519 public key of the update feed, 32 bytes in standard Base64")

# A JSON string of the text; cache values hold no control characters.
function(tk_json_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

function(tk_info_text json key text)
  if(NOT text STREQUAL "")
    tk_json_string(value "${text}")
    string(JSON updated SET "${${json}}" "${key}" "${value}")
    set(${json} "${updated}" PARENT_SCOPE)
  endif()
endfunction()

# The URL schemes the desktop file registers, and the reversed Google client id, which the
# account's configuration check looks for among them.
set(tk_url_schemes "\"otpauth\", \"otpauth-migration\", \"tallykeep\"")
if(NOT TALLYKEEP_GOOGLE_OAUTH_CLIENT_ID STREQUAL "")
  string(REPLACE "." ";" tk_client_pieces "${TALLYKEEP_GOOGLE_OAUTH_CLIENT_ID}")
  list(FILTER tk_client_pieces EXCLUDE REGEX "^$")
  list(REVERSE tk_client_pieces)
  list(JOIN tk_client_pieces "." tk_reversed_client)
  tk_json_string(tk_reversed_client "${tk_reversed_client}")
  string(APPEND tk_url_schemes ", ${tk_reversed_client}")
endif()

set(tk_info "{}")
tk_info_text(tk_info CFBundleIdentifier "${TALLYKEEP_BUNDLE_IDENTIFIER}")
# The updater compares the feed's version with this one.
tk_info_text(tk_info CFBundleShortVersionString "${PROJECT_VERSION}")
string(JSON tk_info SET "${tk_info}" CFBundleURLTypes
  "[{\"CFBundleURLSchemes\": [${tk_url_schemes}]}]")
tk_info_text(tk_info VaultSyncEndpoint "${TALLYKEEP_SYNC_ENDPOINT}")
tk_info_text(tk_info VaultCloudKitContainer "${TALLYKEEP_CLOUDKIT_CONTAINER}")
tk_info_text(tk_info IdentityPlatformAPIKey "${TALLYKEEP_IDENTITY_PLATFORM_API_KEY}")
tk_info_text(tk_info IdentityPlatformAuthOrigin "${TALLYKEEP_IDENTITY_PLATFORM_AUTH_ORIGIN}")
if(TALLYKEEP_APPLE_SIGN_IN_ENABLED)
  tk_info_text(tk_info AppleSignInEnabled "YES")
endif()
tk_info_text(tk_info GoogleOAuthClientID "${TALLYKEEP_GOOGLE_OAUTH_CLIENT_ID}")
tk_info_text(tk_info GoogleOAuthServerClientID "${TALLYKEEP_GOOGLE_OAUTH_SERVER_CLIENT_ID}")
tk_info_text(tk_info IdentityPlatformSignInEndpoint
  "${TALLYKEEP_IDENTITY_PLATFORM_SIGN_IN_ENDPOINT}")
tk_info_text(tk_info IdentityPlatformTokenEndpoint "${TALLYKEEP_IDENTITY_PLATFORM_TOKEN_ENDPOINT}")
tk_info_text(tk_info IdentityPlatformGoogleProviderID
  "${TALLYKEEP_IDENTITY_PLATFORM_GOOGLE_PROVIDER_ID}")
tk_info_text(tk_info IdentityPlatformAppleProviderID
  "${TALLYKEEP_IDENTITY_PLATFORM_APPLE_PROVIDER_ID}")
tk_info_text(tk_info GoogleOAuthAuthorizationEndpoint
  "${TALLYKEEP_GOOGLE_OAUTH_AUTHORIZATION_ENDPOINT}")
tk_info_text(tk_info GoogleOAuthTokenEndpoint "${TALLYKEEP_GOOGLE_OAUTH_TOKEN_ENDPOINT}")
tk_info_text(tk_info GoogleOAuthClientSecret "${TALLYKEEP_GOOGLE_OAUTH_CLIENT_SECRET}")
tk_info_text(tk_info ExtraTrustAnchorsFile "${TALLYKEEP_EXTRA_TRUST_ANCHORS_FILE}")
tk_info_text(tk_info UpdateFeedURL "${TALLYKEEP_UPDATE_FEED_URL}")
tk_info_text(tk_info UpdatePublicKey "${TALLYKEEP_UPDATE_PUBLIC_KEY}")

# The executable reads it from its own folder, bin/ in the build.
set(TALLYKEEP_INFO_FILE ${CMAKE_BINARY_DIR}/bin/Info.json)
# Written only when it changed, and without configure_file's substitution of "@" and "${".
set(tk_info_old "")
if(EXISTS ${TALLYKEEP_INFO_FILE})
  file(READ ${TALLYKEEP_INFO_FILE} tk_info_old)
endif()
if(NOT tk_info_old STREQUAL "${tk_info}\n")
  file(WRITE ${TALLYKEEP_INFO_FILE} "${tk_info}\n")
endif()
# Installed, it lies in share/tallykeep/, found from the executable's folder by this path.
set(TALLYKEEP_INFO_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/tallykeep)
file(RELATIVE_PATH TALLYKEEP_INSTALLED_INFO_PATH ${CMAKE_INSTALL_FULL_BINDIR}
  ${CMAKE_INSTALL_FULL_DATADIR}/tallykeep/Info.json)
