-- Quantities of a branch's item that the stock movements of the general
-- services move: the accounting quantity and the quantity reserved by budgets.

ALTER TABLE PEC_ITEM_REVENDA ADD QTD_CONTABIL NUMERIC(15,4) DEFAULT 0;
ALTER TABLE PEC_ITEM_REVENDA ADD QTD_ORCADA NUMERIC(15,4) DEFAULT 0;
