#pragma once
// The card's side of the screens' start and stop: the card manager's
// announcements (event 49) go straight to the context manager.
class ContextManager;
class EvtPipeControl;

// Connects the context manager behind the card manager in the card's graph
// and announces again what the card already cached. Nothing without a card.
void ConnectCardToScreens(EvtPipeControl* cardGraph, ContextManager* contexts);
// Undoes it before the context manager goes.
void DisconnectCardFromScreens(EvtPipeControl* cardGraph, ContextManager* contexts);
