#pragma once
// Fills the background content queue's services and registers its per-update walk; 1 on success.
int InstallContentQueueServices();
