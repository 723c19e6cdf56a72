#pragma once

class TfrmMain;

// The two upload commands of the main window, with its progress window, its
// long-job guard and the run's HTTP client.
void SendToSFDA(TfrmMain& main);
void SendSelectedToSFDA(TfrmMain& main);
