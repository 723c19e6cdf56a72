#pragma once

// Loads Qt's own Chinese translations, so standard buttons and dialogs speak
// Chinese whatever the machine's locale. Safe to call more than once.
void InstallChineseTranslations();
