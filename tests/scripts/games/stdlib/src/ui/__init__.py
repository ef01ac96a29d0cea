from ui.panel import Panel
