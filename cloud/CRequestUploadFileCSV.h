#pragma once

#include <string>

namespace cloud {

// The answer and status code of the last upload that was sent.
std::string& UploadResponseText();
std::string& UploadStatusCode();
// Why the last upload that was sent got no answer (time-out, network or TLS failure); "" otherwise.
std::string& UploadErrorText();

// One CSV file to one cloud operation: an HTTPS multipart/form-data POST with the file streamed from disk.
class CRequestUploadFileCSV
{
  public:
    static constexpr const char* Boundary = "8cda48c4-d5ae-1304-74c2-ddd4be76b621";

    std::string Url; // API host; a port in it is used
    std::string PlantID;
    std::string filepath;
    std::string AccessToken;

    // True exactly when the cloud answered 201. A file that cannot be read gives false without a request.
    bool pvPostFileHTTP(const std::string& sFilename);

    // The multipart frame around the file's bytes.
    static std::string framePrefix(const std::string& bareName);
    static std::string frameSuffix();
    // The file name as the part header carries it: the text after the last "/", with '"', CR and LF
    // escaped so the header cannot be broken, and '%' escaped so that no two names send alike. A
    // backslash is a character of the name, not a separator.
    static std::string bareName(const std::string& path);
};

} // namespace cloud
