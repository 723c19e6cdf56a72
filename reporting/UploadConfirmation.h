#pragma once

#include "reporting/BureauClient.h"

// The bureau's server takes an upload with a header line "UploadStatus: OK"
// in its final answer to the POST: the name in any letter case, the value
// exactly OK, blanks around either ignored. An HTTP error status, an answer
// to any other request and the text elsewhere (another header's value, a
// trailer after the body) do not count.
bool ConfirmsUpload(const BureauClient::Response& response);
