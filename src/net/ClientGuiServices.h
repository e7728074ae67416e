#pragma once

#include <string>

// What the network client needs of the game's interface: the chat window (lines typed by the
// player go out, received lines come in), the message window (warning keys such as
// "WARNING_TUNNELING", shown with their localised texts) and the heads-up alert text.
//
// The GUI manager implements it and hands it to the client with NetworkClient::setGui while the
// running game's interface exists; without one the client drops received chat lines, warnings
// and alerts, and sends no chat.
class ClientGuiServices {
public:
    virtual ~ClientGuiServices() = default;

    // The oldest typed chat line not yet sent; false when none is waiting.
    virtual bool popOutgoingMessage(std::string& stamp, std::string& sender, std::string& text) = 0;
    // Shows a received chat line: the stamp (only while the time display is on), the sender
    // (followed by a colon when not empty) and the text.
    virtual void addMessage(const std::string& stamp, const std::string& sender, const std::string& text) = 0;
    // Queues a warning key for the message window.
    virtual void queueMessage(const std::string& key) = 0;
    // Shows the text as the heads-up alert for that many seconds.
    virtual void showAlert(const std::string& text, float seconds) = 0;
};
